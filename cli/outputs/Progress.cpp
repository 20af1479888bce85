/*
 * Turns each port's phase and position into text for the progress line. percent() clamps the
 * position into 0..max. shortState() gives one word or a percentage for the line of several ports,
 * and longState() gives a bar with sizes and rate for a single port. renderProgress() joins them
 * and cuts the result to the terminal's width.
 */
#include "cli/outputs/Progress.h"

#include <algorithm>
#include <cstdio>

namespace quillet::cli {

namespace {

constexpr int kBarWidth = 24;

int percent(const PortProgress& p) {
    // A max of zero or less gives 0% and no division by zero.
    if (p.max <= 0) return 0;
    // The product is taken in 64 bits so a large position cannot overflow: pos 512 of max 2048
    // gives 51200 / 2048 = 25.
    return static_cast<int>(100LL * std::clamp(p.pos, 0, p.max) / p.max);
}

std::string kib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bytes / 1024.0);
    return text;
}

std::string shortState(const PortProgress& p) {
    switch (p.phase) {
        case PortProgress::Phase::Idle:
            return "-";
        case PortProgress::Phase::Waiting:
            return "waiting";
        case PortProgress::Phase::Identifying:
            return "connected";
        case PortProgress::Phase::Transfer:
            return std::to_string(percent(p)) + "%";
        case PortProgress::Phase::Finishing:
            return "finishing";
        case PortProgress::Phase::Done:
            return "done";
    }
    // Reached only for a phase value outside the listed ones.
    return "";
}

std::string longState(const PortProgress& p) {
    switch (p.phase) {
        case PortProgress::Phase::Waiting:
            // The position and max show only when a positive max is known.
            if (p.max <= 0) return "waiting for the device";
            return "waiting for the device (" + std::to_string(p.pos) + "/" +
                   std::to_string(p.max) + ")";
        case PortProgress::Phase::Identifying:
            return "device connected, identifying";
        case PortProgress::Phase::Transfer: {
            const int pct = percent(p);
            // Example: 25% gives 25 * 24 / 100 = 6 '#' and 18 '.'.
            const int filled = pct * kBarWidth / 100;
            char head[16];
            // %3d keeps the percentage three columns wide, so the text after the bar does not
            // shift as it grows.
            std::snprintf(head, sizeof head, "] %3d%%  ", pct);
            return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + head +
                   kib(std::clamp(p.pos, 0, p.max)) + "/" + kib(p.max) + " KiB  " +
                   kib(p.bytesPerSec) + " KiB/s";
        }
        default:
            return shortState(p);
    }
}

}  // namespace

std::string renderProgress(const std::vector<PortProgress>& ports, int width) {
    std::string line;
    // With no ports at all the else branch runs and the line is just "  0.0 KiB/s".
    if (ports.size() == 1) {
        line = ports.front().port + " " + longState(ports.front());
    } else {
        double rate = 0;
        for (const auto& p : ports) {
            if (!line.empty()) line += "  ";
            line += p.port + " " + shortState(p);
            // Only ports in the Transfer phase add to the summed rate.
            if (p.phase == PortProgress::Phase::Transfer) rate += p.bytesPerSec;
        }
        line += "  " + kib(rate) + " KiB/s";
    }
    // A width of zero or less means no cut; the cut counts bytes.
    if (width > 0 && static_cast<int>(line.size()) > width) line.resize(width);
    return line;
}

}  // namespace quillet::cli

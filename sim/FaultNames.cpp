/*
 * Turns a fault name into a FaultPlan by looking it up in fixed tables, and builds the usage text
 * from the same tables. A name without a colon must match a plain fault. A name with a colon
 * splits at its first colon: the head must be a fault that takes a reply or a phase, and the tail
 * must be one of those replies or phases. Because parsing and the usage text read the same tables,
 * a name added to a table is both accepted and listed.
 */
#include "sim/FaultNames.h"

#include <utility>

namespace quillet::sim {
namespace {

// Each entry pairs the text as written on the command line with its enum value.
template <typename T>
using Names = std::pair<const char*, T>;

constexpr Names<Fault> kPlain[] = {
    {"none", Fault::None},
    {"no-ready", Fault::NoReady},
    {"late-ready", Fault::LateReady},
    {"wrong-sync", Fault::WrongSyncAnswer},
    {"no-sync", Fault::NoSyncAnswer},
    {"chatter", Fault::Chatter},
    {"other-marker", Fault::OtherMarker},
    {"empty-status", Fault::EmptyStatus},
    {"bad-status", Fault::BadStatus},
    {"short-request", Fault::ShortRequest},
    {"outside-request", Fault::RequestOutside},
    {"no-restart-ack", Fault::NoRestartAck},
    {"no-ready-after-param", Fault::NoReadyAfterParam},
    {"wrong-second-sync", Fault::WrongSecondSync},
};
constexpr Names<Fault> kWithReply[] = {
    {"no-reply", Fault::NoReply},
    {"short-reply", Fault::ShortReply},
    {"bad-check", Fault::BadCheck},
};
constexpr Names<Fault> kWithPhase[] = {
    {"pulled", Fault::PulledCable},
    {"flood", Fault::Flood},
};
constexpr Names<Reply> kReplies[] = {
    {"version", Reply::Version},
    {"serial", Reply::Serial},
    {"info", Reply::Info},
    {"app-name", Reply::AppName},
    {"select", Reply::SelectSegment},
    {"status", Reply::Status},
    {"updater-version", Reply::UpdaterVersion},
    {"new-version", Reply::NewVersion},
    {"new-app-name", Reply::NewAppName},
};
constexpr Names<Phase> kPhases[] = {
    {"sync-wait", Phase::WaitingForSync},     {"after-ack", Phase::AfterAck},
    {"mid-reply", Phase::MidReply},           {"mid-request", Phase::MidRequest},
    {"mid-block", Phase::MidBlock},           {"before-status", Phase::BeforeStatus},
    {"restart-wait", Phase::BootRestartWait},
};

template <typename T, size_t N>
std::optional<T> lookUp(const Names<T> (&table)[N], const std::string& name) {
    // A linear scan: the first exact, case-sensitive match wins, and a name matching no entry
    // gives nullopt.
    for (const auto& [text, value] : table) {
        if (name == text) return value;
    }
    return std::nullopt;
}

template <typename T, size_t N>
std::string alternatives(const Names<T> (&table)[N]) {
    std::string text;
    // The bar goes only between entries, so kWithPhase gives "pulled|flood".
    for (const auto& entry : table) text += (text.empty() ? "" : "|") + std::string(entry.first);
    return text;
}

}  // namespace

std::optional<FaultPlan> parseFault(const std::string& name) {
    FaultPlan plan;
    // Only the first colon splits: "pulled:mid-block:x" gives the tail "mid-block:x", which
    // matches no phase, so the whole name is rejected.
    const size_t colon = name.find(':');
    if (colon == std::string::npos) {
        const auto kind = lookUp(kPlain, name);
        if (!kind) return std::nullopt;
        plan.kind = *kind;
        return plan;
    }
    const std::string head = name.substr(0, colon);
    const std::string tail = name.substr(colon + 1);
    // After a colon kPlain is never consulted, so "no-sync:status" is rejected rather than read as
    // "no-sync".
    if (const auto kind = lookUp(kWithReply, head)) {
        const auto reply = lookUp(kReplies, tail);
        if (!reply) return std::nullopt;
        plan.kind = *kind;
        plan.reply = *reply;
        return plan;
    }
    if (const auto kind = lookUp(kWithPhase, head)) {
        const auto phase = lookUp(kPhases, tail);
        if (!phase) return std::nullopt;
        plan.kind = *kind;
        plan.phase = *phase;
        return plan;
    }
    return std::nullopt;
}

std::string faultUsage() {
    std::string text = "  " + alternatives(kPlain) + "\n";
    text += "  " + alternatives(kWithReply) + " : " + alternatives(kReplies) + "\n";
    text += "  " + alternatives(kWithPhase) + " : " + alternatives(kPhases) + "\n";
    return text;
}

}  // namespace quillet::sim

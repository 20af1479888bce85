/*
 * Formats the port facts for --list-ports in two ways. portTable builds rows of five texts, header
 * first, finds each column's widest cell over all rows, and pads every cell but the last to that
 * width plus two spaces. portJson puts every fact of each port, empty ones included, into an
 * ordered JSON array, so the keys keep the order written here.
 */
#include "cli/outputs/PortTable.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace quillet::cli {

std::string portTable(const std::vector<serial::PortFacts>& ports) {
    using Row = std::array<std::string, 5>;
    std::vector<Row> rows{{"PORT", "LOCATION", "ID", "SERIAL", "ADAPTER"}};
    // Empty facts show as "-", so no cell of the table is blank.
    const auto shown = [](const std::string& text) { return text.empty() ? "-" : text; };
    for (const auto& p : ports) {
        std::string name = p.vendor;
        // The space goes in only when both parts are known: no vendor and product "CP2102" gives
        // "CP2102".
        if (!p.product.empty()) name += (name.empty() ? "" : " ") + p.product;
        // The ID needs a vendor ID: a product ID alone still gives "-".
        const std::string id = p.vendorId.empty() ? "" : p.vendorId + ":" + p.productId;
        rows.push_back({p.name, shown(p.location.empty() ? p.path : p.location), shown(id),
                        shown(p.serial), shown(name)});
    }
    // Width of each column is the length in bytes of its longest cell, the header included.
    std::array<size_t, 5> width{};
    for (const Row& r : rows)
        for (size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
    std::string out;
    for (const Row& r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // Example: column width 8 and cell "COM3" give 8 - 4 + 2 = 6 spaces; the last column
            // gets none, so lines end without trailing blanks.
            if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string portJson(const std::vector<serial::PortFacts>& ports) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& p : ports) {
        list.push_back({{"port", p.name},
                        {"location", p.location},
                        {"path", p.path},
                        {"by_path", p.byPath},
                        {"vendor_id", p.vendorId},
                        {"product_id", p.productId},
                        {"vendor", p.vendor},
                        {"product", p.product},
                        {"serial", p.serial},
                        {"interface", p.interfaceNumber},
                        {"driver", p.driver}});
    }
    // The replace handler puts a replacement character for invalid UTF-8 in a fact instead of
    // letting dump() throw.
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quillet::cli

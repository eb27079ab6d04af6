/*
 * Takes a product type to a family number, and that number to the text its window title starts
 * with; 0 and the empty string carry "no such product" down the chain.
 */
#include "install/running_product.h"

#include "base/text.h"

namespace install {

int ApplicationFamily(int32_t productType) {
    // The remainder keeps the dividend's sign: 1215 gives 15 and so family 6, but -85 stays -85
    // and gives 0.
    switch (productType % 100) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 5;
        case 5: return 5;
        case 10: return 7;
        case 11: return 8;
        case 15: return 6;
        default: return 0;
    }
}

std::string RunningMarker(int family) {
    // The trailing digits do not follow the family numbers; 7 and 8 share one marker.
    switch (family) {
        case 1: return "%App%Running%Ravendel%2";
        case 2: return "%App%Running%Quenstrel%1";
        case 3: return "%App%Running%Morvik%3";
        case 4: return "%App%Running%Ulmet%4";
        case 5: return "%App%Running%Dasnor%1";
        case 6: return "%App%Running%Forlet%1";
        case 7: return "%App%Running%TARNO%1";
        case 8: return "%App%Running%TARNO%1";
        default: return std::string();
    }
}

bool TitleShowsMarker(std::string_view title, std::string_view marker) {
    // An empty marker fits any title, so callers must rule it out first.
    return title.size() >= marker.size() && base::SameText(title.substr(0, marker.size()), marker);
}

}  // namespace install

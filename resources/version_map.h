#pragma once
// Readers of the two start-up lists on the content server.
//
// Version map ("ResourcePath_ANDROID.dat"): UTF-8 JSON, an optional byte-order mark, then an
// array of objects {"ExeVer": application version, "DataVer": data version folder}. Rows
// without string values are skipped; a "DataVer" that is not one plain folder name is logged
// and skipped. When an "ExeVer" repeats, the first usable row wins.
//
// Store link list ("DownloadUrl_ANDROID.txt"): an array of objects {"Version": variant name,
// "Url": store page}; of the rows naming the variant, the last one wins.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace artifact::resources {

// Application version → data version folder; none when the text is not JSON or not an array
// of objects.
std::optional<std::map<std::string, std::string>> ParseVersionMap(std::string_view text);

// The "Url" of the last row whose "Version" equals `variant`; none when no row matches or the
// text is not such a list.
std::optional<std::string> FindStoreLink(std::string_view text, std::string_view variant);

// Whether a store link may be opened: "https://" followed by something.
bool IsOpenableStoreLink(std::string_view url);

}  // namespace artifact::resources

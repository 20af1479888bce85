// The page's files, built into the program: no file is served from disk and
// the page fetches nothing from elsewhere.
#pragma once

namespace quillet::web {

struct Asset {
    const char* path;         // "/", "/app.js", ...
    const char* contentType;  // with its charset
    const char* body;
};

// The asset served at `path`, or nullptr.
const Asset* findAsset(const char* path);

}  // namespace quillet::web

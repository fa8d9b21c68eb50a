// The page's files, built into the program (the definitions are generated from assets/ by
// CMake), so that nothing is read from disk or fetched at run time.
#ifndef LP_WEB_WEB_ASSETS_H
#define LP_WEB_WEB_ASSETS_H

#include <cstddef>

namespace lp_web {

struct Asset {
    const char* path;  // as requested: "/", "/app.js"
    const char* type;  // Content-Type
    const char* data;
    size_t size;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

}  // namespace lp_web

#endif  // LP_WEB_WEB_ASSETS_H

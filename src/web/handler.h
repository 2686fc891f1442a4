// The HTTP handler for the browser application, mounted at "/": every path that is not an API
// path. Every answer carries the security headers; hashed assets are cached for a year, the
// rest revalidated; an unknown path outside assets/ gets the start page, so client-side routes
// survive a reload; text files go out compressed to clients that accept it.
#pragma once

#include "http/message.h"
#include "web/asset_tree.h"

namespace vantrel::web {

// The handler for the tree compiled into the program.
http::Handler Handler();
// The handler for `tree`.
http::Handler Handler(AssetTree tree);

}  // namespace vantrel::web

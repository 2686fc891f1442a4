// The route table of the API. Every path is under /api/v1; a GET route also answers HEAD.
#include "app/app.h"
#include "app/dictionaries.h"

namespace vantrel::app {

void App::routes() {
  route("GET", "/openapi.json", "get_openapi.json", &App::openAPIHTTP);
  route("GET", "/health", "get_health", &App::healthHTTP);
  route("GET", "/config", "get_config", &App::configHTTP);
  for (const auto& kind : kDictKinds) {
    const std::string name(kind.resource);
    route("GET", "/" + name, "get_" + name, &App::listDict);
    route("POST", "/" + name, "post_" + name, &App::saveDict);
    route("PUT", "/" + name + "/{id}", "put_" + name + "_id", &App::saveDict);
  }
  route("GET", "/tags", "get_tags", &App::tagsHTTP);
  route("POST", "/documents", "post_documents", &App::uploadHTTP);
}

}  // namespace vantrel::app

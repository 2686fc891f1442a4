// The route table of the API. Every path is under /api/v1; a GET route also answers HEAD.
#include "app/app.h"

namespace vantrel::app {

void App::routes() {
  route("GET", "/openapi.json", "get_openapi.json", &App::openAPIHTTP);
  route("GET", "/health", "get_health", &App::healthHTTP);
  route("GET", "/config", "get_config", &App::configHTTP);
}

}  // namespace vantrel::app

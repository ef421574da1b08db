#pragma once
// The whole command side of the program behind the real server host on
// 127.0.0.1, with a scratch home and one page's event stream: commands are
// invoked and events read the way the page does it.

#include <memory>
#include <string>

#include "app/server/server_host.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "test_support.h"

namespace tallowmere::test {

struct HostedApp {
  HostedApp()
      : router(app), host([this](std::string_view n, std::string_view b) { return router.dispatch(n, b); }, app.events) {
    if (host.start()) events = std::make_unique<EventStream>(host.port(), host.token());
  }

  HttpResponse invoke(const std::string& name, const std::string& body = "{}") {
    return http_request(host.port(), "POST", "/ipc/invoke/" + name, {{"X-Tallowmere-Token", host.token()}}, body);
  }

  ScratchEnv env;
  AppContext app;
  Router router;
  ServerHost host;
  std::unique_ptr<EventStream> events;
};

}  // namespace tallowmere::test

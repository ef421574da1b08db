#pragma once
// Scans driven the way the page drives them: the command side behind the real
// server host on 127.0.0.1, commands invoked over HTTP, events read from
// /ipc/events.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "app/server/server_host.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "test_support.h"
#include "util/json.h"
#include "util/path.h"

namespace tallowmere {

class ScanSession : public ::testing::Test {
 protected:
  ScanSession()
      : router(app), host([this](std::string_view n, std::string_view b) { return router.dispatch(n, b); }, app.events) {
    EXPECT_TRUE(host.start());
    events = std::make_unique<test::EventStream>(host.port(), host.token());
    root = utf8_from_path(env.root() / "tree");
  }
  // A worker empties its slot just after its last event; it must be done
  // with the context before the context goes.
  ~ScanSession() override { wait_until_idle(); }

  test::HttpResponse invoke(const std::string& name, const std::string& body = "{}") {
    return test::http_request(host.port(), "POST", "/ipc/invoke/" + name, {{"X-Tallowmere-Token", host.token()}}, body);
  }
  Json invoke_json(const std::string& name, const std::string& body = "{}") {
    auto reply = invoke(name, body);
    EXPECT_EQ(reply.status, 200) << name << " " << reply.body;
    return Json::parse(reply.body);
  }
  std::string start_body(const std::string& drive) {
    return dump_compact(Json{{"drive", drive}, {"useMft", true}});
  }
  void wait_until_idle() {
    for (int i = 0; i < 1000 && invoke("scan_is_running").body == "true"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  test::ScratchEnv env;
  AppContext app;
  Router router;
  ServerHost host;
  std::unique_ptr<test::EventStream> events;
  std::string root;
};

}  // namespace tallowmere

#include "app/server/server_host.h"

#include "app/server/host.h"

namespace tallowmere {

ServerHost::ServerHost(Dispatcher dispatcher, EventHub& events, ServerHostOptions options)
    : host_(std::make_unique<server::Host>(std::move(dispatcher), events, options)) {}

ServerHost::~ServerHost() { stop(); }

std::expected<void, std::string> ServerHost::start() { return host_->start(); }
void ServerHost::stop() { host_->stop(); }
std::uint16_t ServerHost::port() const { return host_->port(); }
const std::string& ServerHost::token() const { return host_->token(); }
std::string ServerHost::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token(); }

}  // namespace tallowmere

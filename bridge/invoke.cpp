/*
 * Delivers at most one answer per call through the transport's responder, however many copies of
 * the resolver exist.
 */
#include "bridge/invoke.hpp"

namespace mv::bridge {

InvokeResolver::InvokeResolver(InvokeResponder responder, std::string cmd, std::uint32_t callback, std::uint32_t error)
    : state_(std::make_shared<State>(std::move(responder), std::move(cmd), callback, error)) {}

void InvokeResolver::resolve(InvokeResponse response) const {
  // The atomic exchange lets just one of several racing threads through.
  if (state_->answered.exchange(true)) return;
  if (state_->responder) state_->responder(state_->cmd, std::move(response), state_->callback, state_->error);
}

}  // namespace mv::bridge

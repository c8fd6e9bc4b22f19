#include <string>
#include <utility>

#include "json/json_value.h"
#include "protocol/envelope.h"
#include "protocol/protocol.h"

namespace tallywick {
namespace {

// An absent binary is described by "available":false alone.
JsonValue make_x32_update_value(const X32UpdateInfo& info) {
  JsonValue value = JsonValue::make_object();
  value.set("available", JsonValue(info.available));
  if (info.available) {
    value.set("filename", JsonValue(info.filename));
    value.set("size_bytes", JsonValue(info.size_bytes));
    value.set("mtime_unix_ms", JsonValue(info.mtime_unix_ms));
  }
  return value;
}

JsonValue text(std::string_view value) { return JsonValue(std::string(value)); }

// Both protocol numbers are written so that consoles reading either key see ours.
void set_versions(JsonValue& payload, std::int32_t client_protocol_version,
                  const std::string& client_version) {
  payload.set("protocol_version", JsonValue(kProtocolVersion));
  payload.set("server_protocol_version", JsonValue(kProtocolVersion));
  payload.set("client_protocol_version", JsonValue(client_protocol_version));
  payload.set("server_version", text(kServerVersion));
  payload.set("client_version", JsonValue(client_version));
}

}  // namespace

std::string make_x32_update_json(const X32UpdateInfo& info) {
  return make_x32_update_value(info).dump();
}

std::string make_hello_ack(const HelloMessage& hello, bool accepted, std::string_view reason,
                           std::string_view session_id, std::string_view reconnect_token,
                           std::string_view update_token, const X32UpdateInfo& update_info) {
  JsonValue payload = JsonValue::make_object();
  payload.set("accepted", JsonValue(accepted));
  set_versions(payload, hello.protocol_version, hello.client_version);
  if (!session_id.empty()) payload.set("session_id", text(session_id));
  if (!reconnect_token.empty()) payload.set("reconnect_token", text(reconnect_token));
  if (!update_token.empty()) payload.set("update_token", text(update_token));
  if (accepted) {
    payload.set("keepalive_interval_ms", JsonValue(kKeepaliveIntervalMs));
    payload.set("dead_link_timeout_ms", JsonValue(kDeadLinkTimeoutMs));
  } else {
    payload.set("reason", text(reason));
    payload.set("ota_update_allowed", JsonValue(!update_token.empty()));
  }
  payload.set("x32_update", make_x32_update_value(update_info));
  return dump_message("hello_ack", hello.seq, std::move(payload));
}

std::string make_keepalive_ack(const KeepaliveMessage& keepalive, bool accepted,
                               const X32UpdateInfo& update_info) {
  JsonValue payload = JsonValue::make_object();
  payload.set("accepted", JsonValue(accepted));
  payload.set("session_id", JsonValue(keepalive.session_id));
  payload.set("x32_update", make_x32_update_value(update_info));
  if (!accepted) payload.set("reason", JsonValue("unknown_session"));
  return dump_message("keepalive_ack", keepalive.seq, std::move(payload));
}

std::string make_reconnect_ack(const ReconnectMessage& reconnect, bool accepted,
                               std::string_view reason) {
  JsonValue payload = JsonValue::make_object();
  payload.set("accepted", JsonValue(accepted));
  set_versions(payload, reconnect.protocol_version, reconnect.client_version);
  payload.set("session_id", JsonValue(reconnect.session_id));
  if (!accepted) payload.set("reason", text(reason));
  return dump_message("reconnect_ack", reconnect.seq, std::move(payload));
}

std::string make_download_x32_binary_ack(const DownloadX32BinaryMessage& request, bool accepted,
                                         std::string_view reason, const X32UpdateInfo& update_info,
                                         std::string_view content_base64) {
  JsonValue payload = JsonValue::make_object();
  payload.set("accepted", JsonValue(accepted));
  payload.set("session_id", JsonValue(request.session_id));
  payload.set("x32_update", make_x32_update_value(update_info));
  if (!request.update_token.empty()) payload.set("update_token", JsonValue(request.update_token));
  if (accepted) {
    payload.set("encoding", JsonValue("base64"));
    payload.set("content_base64", text(content_base64));
  } else {
    payload.set("reason", text(reason));
  }
  return dump_message("download_x32_binary_ack", request.seq, std::move(payload));
}

std::string make_discovery_response(const DiscoveryRequest& request, std::string_view session_id,
                                    bool connected, std::uint16_t tcp_port,
                                    const X32UpdateInfo& update_info) {
  JsonValue response = JsonValue::make_object();
  response.set("type", JsonValue("discovery_response"));
  response.set("request_id", JsonValue(request.request_id));
  response.set("name", text(kServiceName));
  response.set("server_version", text(kServerVersion));
  response.set("protocol_version", JsonValue(kProtocolVersion));
  response.set("server_protocol_version", JsonValue(kProtocolVersion));
  response.set("client_protocol_version", JsonValue(request.protocol_version));
  response.set("compatible", JsonValue(protocol_version_matches(request.protocol_version)));
  response.set("tcp_port", JsonValue(tcp_port));
  response.set("session_id", text(session_id));
  response.set("connected", JsonValue(connected));
  response.set("x32_update", make_x32_update_value(update_info));
  return response.dump();
}

}  // namespace tallywick

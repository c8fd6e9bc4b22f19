/*
 * Builds the handshake, session, update and discovery replies as JSON text. Each builder streams
 * members into a local string through a writer that lives in an inner block, and returns the
 * string after that block. The replies to framed messages open with begin_message, which takes the
 * request's seq so the client can match the answer, and close with end_message; the discovery
 * reply and the bare update description open and close a plain object instead. Two helpers write
 * the parts that several replies share, the update description and the version numbers.
 */
#include <string>

#include "json/json_writer.h"
#include "protocol/envelope.h"
#include "protocol/protocol.h"

namespace tallywick {
namespace {

// An absent binary is described by "available":false alone.
void write_x32_update_value(JsonStreamWriter& out, const X32UpdateInfo& info) {
  // Writes a value only, without a key. That lets it serve both as a whole document in
  // make_x32_update_json and as a member elsewhere, where the caller must write the key
  // "x32_update" directly before the call.
  out.begin_object();
  out.bool_member("available", info.available);
  if (info.available) {
    out.string_member("filename", info.filename);
    out.uint_member("size_bytes", info.size_bytes);
    out.uint_member("mtime_unix_ms", info.mtime_unix_ms);
  }
  out.end_object();
}

// Both protocol numbers are written so that consoles reading either key see ours.
void write_versions(JsonStreamWriter& payload, std::int32_t client_protocol_version,
                    std::string_view client_version) {
  payload.int_member("protocol_version", kProtocolVersion);
  payload.int_member("server_protocol_version", kProtocolVersion);
  payload.int_member("client_protocol_version", client_protocol_version);
  payload.string_member("server_version", kServerVersion);
  payload.string_member("client_version", client_version);
}

}  // namespace

std::string make_x32_update_json(const X32UpdateInfo& info) {
  std::string text;
  {
    // The writer refers to `text`, and the inner block ends its life before the string is
    // returned.
    JsonStreamWriter writer(text);
    write_x32_update_value(writer, info);
  }
  return text;
}

std::string make_hello_ack(const HelloMessage& hello, bool accepted, std::string_view reason,
                           std::string_view session_id, std::string_view reconnect_token,
                           std::string_view update_token, const X32UpdateInfo& update_info) {
  std::string text;
  {
    JsonStreamWriter payload(text);
    begin_message(payload, "hello_ack", hello.seq);
    payload.bool_member("accepted", accepted);
    write_versions(payload, hello.protocol_version, hello.client_version);
    // An empty id or token leaves its key out altogether, so a console tells "not given" by the
    // missing key and not by an empty string.
    if (!session_id.empty()) payload.string_member("session_id", session_id);
    if (!reconnect_token.empty()) payload.string_member("reconnect_token", reconnect_token);
    if (!update_token.empty()) payload.string_member("update_token", update_token);
    // The timing values go only to an accepted console. A refusal gives the reason instead, and
    // the flag follows from the token: with "update-1" the reply carries that token and
    // "ota_update_allowed":true, with an empty token it carries no token and false.
    if (accepted) {
      payload.int_member("keepalive_interval_ms", kKeepaliveIntervalMs);
      payload.int_member("dead_link_timeout_ms", kDeadLinkTimeoutMs);
    } else {
      payload.string_member("reason", reason);
      payload.bool_member("ota_update_allowed", !update_token.empty());
    }
    payload.key("x32_update");
    write_x32_update_value(payload, update_info);
    end_message(payload);
  }
  return text;
}

std::string make_keepalive_ack(const KeepaliveMessage& keepalive, bool accepted,
                               const X32UpdateInfo& update_info) {
  std::string text;
  {
    JsonStreamWriter payload(text);
    begin_message(payload, "keepalive_ack", keepalive.seq);
    payload.bool_member("accepted", accepted);
    payload.string_member("session_id", keepalive.session_id);
    payload.key("x32_update");
    write_x32_update_value(payload, update_info);
    // This reply has one possible refusal, so the reason is fixed here and not a parameter. The
    // session id above is echoed from the request even when it is the unknown one.
    if (!accepted) payload.string_member("reason", "unknown_session");
    end_message(payload);
  }
  return text;
}

std::string make_reconnect_ack(const ReconnectMessage& reconnect, bool accepted,
                               std::string_view reason) {
  std::string text;
  {
    JsonStreamWriter payload(text);
    begin_message(payload, "reconnect_ack", reconnect.seq);
    payload.bool_member("accepted", accepted);
    write_versions(payload, reconnect.protocol_version, reconnect.client_version);
    // The id is the one the client asked to resume, echoed whether or not that succeeded. No new
    // token and no timing values are sent here, unlike in the hello reply.
    payload.string_member("session_id", reconnect.session_id);
    if (!accepted) payload.string_member("reason", reason);
    end_message(payload);
  }
  return text;
}

std::string make_download_x32_binary_ack(const DownloadX32BinaryMessage& request, bool accepted,
                                         std::string_view reason, const X32UpdateInfo& update_info,
                                         std::string_view content_base64) {
  std::string text;
  {
    JsonStreamWriter payload(text);
    begin_message(payload, "download_x32_binary_ack", request.seq);
    payload.bool_member("accepted", accepted);
    payload.string_member("session_id", request.session_id);
    payload.key("x32_update");
    write_x32_update_value(payload, update_info);
    // The token is echoed only when the request used one, while "session_id" is written even if
    // empty.
    if (!request.update_token.empty()) payload.string_member("update_token", request.update_token);
    // The content must arrive already Base64 encoded; it is written as given. On a refusal it is
    // ignored and the reason takes its place.
    if (accepted) {
      payload.string_member("encoding", "base64");
      payload.string_member("content_base64", content_base64);
    } else {
      payload.string_member("reason", reason);
    }
    end_message(payload);
  }
  return text;
}

std::string make_discovery_response(const DiscoveryRequest& request, std::string_view session_id,
                                    bool connected, std::uint16_t tcp_port,
                                    const X32UpdateInfo& update_info) {
  std::string text;
  {
    JsonStreamWriter response(text);
    // There is no envelope here: the reply is matched to its datagram by "request_id", not by a
    // "seq".
    response.begin_object();
    response.string_member("type", "discovery_response");
    response.uint_member("request_id", request.request_id);
    response.string_member("name", kServiceName);
    response.string_member("server_version", kServerVersion);
    response.int_member("protocol_version", kProtocolVersion);
    response.int_member("server_protocol_version", kProtocolVersion);
    response.int_member("client_protocol_version", request.protocol_version);
    // Worked out from the client's number, so a console with another version still gets a reply
    // and learns from it that the two do not match.
    response.bool_member("compatible", protocol_version_matches(request.protocol_version));
    response.uint_member("tcp_port", tcp_port);
    response.string_member("session_id", session_id);
    response.bool_member("connected", connected);
    response.key("x32_update");
    write_x32_update_value(response, update_info);
    response.end_object();
  }
  return text;
}

}  // namespace tallywick

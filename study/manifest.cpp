/*
 * Turns a sweep's manifest into JSON text and back, and supplies the UTC times and SHA-256 digests
 * for such records. Writer and parser must agree on key names and on how absence is shown:
 * optional design entries are left out, while a missing end time is an explicit null.
 */
#include "study/manifest.h"

#include <sha2.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "files/fields.h"

namespace trelvane {

std::string ManifestJson(const Manifest& m) {
  // The ordered variant keeps keys in insertion order, so the statement order below is the order
  // in the text.
  nlohmann::ordered_json json;
  json["program"] = "trelvane-cli";
  json["version"] = m.version;
  json["command"] = m.command;
  // As text: a 64-bit seed does not survive readers that hold numbers as doubles.
  json["base_seed"] = std::to_string(m.baseSeed);
  nlohmann::ordered_json design;
  design["columns"] = m.columns;
  design["runs"] = m.runs;
  if (m.designFile) design["file"] = *m.designFile;
  if (m.designSha256) design["sha256"] = *m.designSha256;
  if (m.valuesSha256) design["values_sha256"] = *m.valuesSha256;
  json["design"] = design;
  json["started"] = m.started;
  json["resumed"] = m.resumed;
  json["ended"] = m.ended ? nlohmann::ordered_json(*m.ended) : nlohmann::ordered_json(nullptr);
  json["hosts"] = m.hosts;
  json["runs_done"] = m.runsDone;
  // Paths and arguments need not be UTF-8: invalid bytes become U+FFFD rather than an error.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

// A missing key makes at() throw, and a value of the wrong type makes get() throw; both end in the
// catch below, so a partly filled manifest is never returned. Keys not read here, such as
// "program", are ignored.
std::optional<Manifest> ParseManifest(const std::string& text) {
  try {
    const auto json = nlohmann::json::parse(text);
    Manifest m;
    m.version = json.at("version").get<std::string>();
    m.command = json.at("command").get<std::vector<std::string>>();
    // A seed is written as unsigned decimal text: "-5" or "5x" is no seed.
    if (!ParseNumber(json.at("base_seed").get<std::string>(), m.baseSeed)) return std::nullopt;
    const auto& design = json.at("design");
    m.columns = design.at("columns").get<std::vector<std::string>>();
    m.runs = design.at("runs").get<int64_t>();
    // Tested first because operator[] on a const object must not be given a missing key.
    if (design.contains("file")) m.designFile = design["file"].get<std::string>();
    if (design.contains("sha256")) m.designSha256 = design["sha256"].get<std::string>();
    if (design.contains("values_sha256")) {
      m.valuesSha256 = design["values_sha256"].get<std::string>();
    }
    m.started = json.at("started").get<std::string>();
    m.resumed = json.at("resumed").get<std::vector<std::string>>();
    // A null leaves the optional empty, but a missing "ended" key rejects the text.
    if (!json.at("ended").is_null()) m.ended = json["ended"].get<std::string>();
    m.hosts = json.at("hosts").get<std::vector<std::string>>();
    m.runsDone = json.at("runs_done").get<int64_t>();
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // Fixed-width, zero-padded fields from year to second make text order equal time order, which
  // merging manifests relies on.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string Sha256Hex(const std::string& bytes) {
  // The length includes the terminating NUL, so the buffer converts to a string directly.
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), hex);
  return hex;
}

std::string Sha256Hex(const TextWriter& write) {
  SHA2_CTX context;
  SHA256Init(&context);
  write([&](std::string_view bytes) {
    // Hashing piece by piece avoids holding the whole text, and the splits do not matter: "ab"
    // then "c" gives the digest of "abc".
    SHA256Update(&context, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  });
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256End(&context, hex);
  return hex;
}

}  // namespace trelvane

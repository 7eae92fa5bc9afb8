/*
 * Answers an import request by checking the uploaded pack with the pack decoder and describing
 * what an import would do, without storing anything. The request's files are both concatenated
 * into one archive text, whose SHA-256 becomes archive_hash, and collected into a map that is
 * handed to DecodePack together with the manifest hash. The decoded pack then fills a Report: one
 * item per recipe, one item per finding and one closure per manifest entrypoint. Every item
 * carries the same status, derived from the request's commit and publish flags.
 */
#include "registry/imports.h"

#include <string>

#include "base/json.h"
#include "base/record.h"
#include "base/sha256.h"
#include "tovo/importpack/importpack.h"
#include "tovo/importprofile/pack.h"

namespace testing_support {

namespace json = base::json;
using tovo::importpack::Report;
using tovo::importpack::Request;

namespace {

// Builds a 422 answer with code "invalid_pack". The message goes through AppendString, which
// escapes it as a JSON string.
Reply Refused(const std::string& message) {
  std::string body = R"({"error":{"code":"invalid_pack","message":)";
  json::AppendString(body, message, json::Escape::Print);
  body += "}}";
  Reply r;
  r.status = 422;
  r.body = std::move(body);
  return r;
}

}  // namespace

std::optional<Reply> ImportReply(const RecordedRequest& r) {
  auto body = json::Read(r.body);
  Request request;
  // Every path from here on returns a reply, so the caller never receives nullopt from this
  // function.
  if (!body || !json::Decode(*body, request)) return Refused("invalid import request");
  tovo::importprofile::PackFiles files;
  std::string archive;
  for (const auto& f : request.files) {
    // Each file adds its path and content, each followed by a NUL byte. The archive hash therefore
    // depends on the order in which the files were sent.
    archive += f.path + '\0' + f.content.data + '\0';
    files[f.path] = f.content.data;
  }
  // Repeated paths collapse into one entry of the map, so a size smaller than the file list means
  // at least one path appeared twice.
  if (files.size() != request.files.size()) return Refused("duplicate file path");
  if (request.manifest_hash.empty()) return Refused("manifest_hash required");
  auto pack = tovo::importprofile::DecodePack(std::move(files), request.manifest_hash);
  if (!pack) return Refused(pack.error().text);

  // commit false gives "planned" whatever publish says. commit true gives "published" when publish
  // is set and "drafted" otherwise.
  const std::string status = !request.commit   ? "planned"
                             : request.publish ? "published"
                                               : "drafted";
  Report report;
  report.profile = pack->profile;
  report.manifest_hash = pack->manifest_hash;
  report.archive_hash = "sha256:" + base::Sha256Hex(archive);
  report.source_digest = pack->source_digest;
  report.dry_run = !request.commit;
  report.publish = request.publish;
  report.complete = request.commit;
  report.recipe_count = static_cast<std::int64_t>(pack->recipes.size());
  report.finding_count = static_cast<std::int64_t>(pack->findings.size());
  report.artifact_count = static_cast<std::int64_t>(pack->artifacts.size());
  report.items.emplace();
  // Decoded recipe i is paired with manifest.recipes[i] by index to get its reference; findings
  // are paired the same way below.
  for (std::size_t i = 0; i < pack->recipes.size(); ++i) {
    const auto& recipe = pack->recipes[i];
    tovo::importpack::Item item;
    item.kind = "recipe";
    item.ref = pack->manifest.recipes[i].ref;
    item.source_hash = recipe.source_hash;
    item.canonical_hash = recipe.canonical_hash;
    item.status = status;
    item.mappings = recipe.mappings;
    report.items->push_back(std::move(item));
  }
  for (std::size_t i = 0; i < pack->findings.size(); ++i) {
    const auto& finding = pack->findings[i];
    tovo::importpack::Item item;
    item.kind = "finding";
    item.ref = pack->manifest.findings[i].id;
    item.source_hash = finding.source_hash;
    item.status = status;
    // A finding item gets an empty mapping list rather than none at all.
    item.mappings.emplace();
    item.target = finding.content.at("recipe").as_string();
    item.imported_status = finding.content.at("status").as_string();
    item.independently_verified = finding.independently_verified;
    report.items->push_back(std::move(item));
  }
  report.closures.emplace();
  for (const auto& entry : pack->manifest.entrypoints) {
    report.closures->push_back(
        {entry.ref, entry.recipe_count, entry.resolved_digest, pack->source_digest});
  }
  return Reply::Data(json::ToJson(report, json::Escape::Print, json::Layout::Compact));
}

}  // namespace testing_support

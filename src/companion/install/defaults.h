// What an installation gives a companion that has no configuration yet: the default
// configuration and credentials file, both naming the default registry origin.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"

namespace companion::install {

// A packager sets it when configuring the build (TOVO_DEFAULT_ORIGIN).
inline constexpr std::string_view kDefaultOrigin = TOVO_DEFAULT_ORIGIN;

// Public documentation sites: the Go website, the Go package index, the Rust
// documentation, the documentation of published Rust crates, the PostgreSQL website
// and the Python documentation.
inline constexpr std::array<std::string_view, 6> kDocumentationHosts = {
    "go.dev",  "pkg.go.dev",         "doc.rust-lang.org",
    "docs.rs", "www.postgresql.org", "docs.python.org"};

// "config.json" for the installation home `home` and the client at `client_path`,
// in the pretty JSON form; "invalid executable path" when that path is not UTF-8.
base::Result<std::string> DefaultConfig(const std::string& home, const std::string& client_path);

// "production.env": the default origin and an empty token.
std::string DefaultCredentials();

}  // namespace companion::install

# Fails unless ORIGIN is a bare HTTPS origin: "https://", a lower-case host name and
# an optional port, nothing else (no credentials, path, query or fragment). Included
# by the top-level CMakeLists.txt; also runs alone: cmake -DORIGIN=... -P check_origin.cmake
set(TOVO_HOST_LABEL "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
if(NOT ORIGIN MATCHES "^https://${TOVO_HOST_LABEL}(\\.${TOVO_HOST_LABEL})*(:[0-9]+)?$")
  message(FATAL_ERROR "TOVO_DEFAULT_ORIGIN must be a bare https origin such as "
                      "https://registry.example.org, not \"${ORIGIN}\"")
endif()

# The interop tests' node scripts run from the build tree (TOVO_INTEROP_DIR),
# beside a link to the npm packages that scripts/interop-deps.sh installed into a
# cache outside the sources: the same place, named by the lock file's SHA-256.
# Nothing here installs; a missing tree makes those tests fail and say so.
file(SHA256 ${CMAKE_SOURCE_DIR}/tests/interop/package-lock.json interop_lock)
if(NOT "$ENV{TOVO_NPM_CACHE}" STREQUAL "")
  set(npm_cache "$ENV{TOVO_NPM_CACHE}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(npm_cache "$ENV{XDG_CACHE_HOME}/tovo")
else()
  set(npm_cache "$ENV{HOME}/.cache/tovo")
endif()
set(TOVO_INTEROP_DIR ${CMAKE_BINARY_DIR}/interop)
set(TOVO_NODE_MODULES ${npm_cache}/interop-${interop_lock}/node_modules)
file(GLOB_RECURSE interop_scripts RELATIVE ${CMAKE_SOURCE_DIR}/tests/interop CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/tests/interop/*.mjs ${CMAKE_SOURCE_DIR}/tests/interop/*.d.ts)
foreach(f ${interop_scripts})
  configure_file(${CMAKE_SOURCE_DIR}/tests/interop/${f} ${TOVO_INTEROP_DIR}/${f} COPYONLY)
endforeach()
file(REMOVE ${TOVO_INTEROP_DIR}/node_modules)
file(CREATE_LINK ${TOVO_NODE_MODULES} ${TOVO_INTEROP_DIR}/node_modules SYMBOLIC)

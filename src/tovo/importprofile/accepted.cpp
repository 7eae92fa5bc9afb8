// The one lesson-pack manifest the client accepts: packs/lorekeep-lessons in the
// repository. Changing any listed file changes the manifest, and so this value.

#include "tovo/importprofile/pack.h"

namespace tovo::importprofile {

const std::string_view kAcceptedManifestHash =
    "437f05dcf0962e63d57bc152ed26d6b93359daa5a48c0055b3256f69c5406485";

}  // namespace tovo::importprofile

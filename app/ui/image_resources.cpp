#include "app/ui/image_resources.h"

#include <QtGlobal>

// The resource macros declare the bundle's generated functions, which live in
// the global namespace, so they are expanded out here.
static void init_image_bundle()
{
    Q_INIT_RESOURCE(images);
}
static void cleanup_image_bundle()
{
    Q_CLEANUP_RESOURCE(images);
}

namespace ondrel {

void register_ui_resources()
{
    init_image_bundle();
}

void unregister_ui_resources()
{
    cleanup_image_bundle();
}

}  // namespace ondrel

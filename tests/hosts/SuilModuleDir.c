/* For the Audacity editor test only, preloaded into Audacity (LD_PRELOAD):
 *
 * Debian's Audacity 3.2 sets SUIL_MODULE_DIR to an empty path before it loads
 * LV2 user interfaces, so suil, the library that embeds a plug-in's X11 window
 * in Audacity's GTK dialog, looks for its module at "/libsuil_x11_in_gtk3.so"
 * and finds nothing: Audacity then shows no plug-in's own window at all (its
 * plain view of the control ports instead). This library answers suil's
 * getenv ("SUIL_MODULE_DIR") with the folder named by KNAR_SUIL_MODULE_DIR
 * while the real value is empty; every other variable reads as it is.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

__attribute__ ((visibility ("default"))) char* getenv (const char* name)
{
    static char* (*realGetenv) (const char*) = NULL;

    if (realGetenv == NULL)
        realGetenv = (char* (*) (const char*)) dlsym (RTLD_NEXT, "getenv");

    char* value = realGetenv (name);

    if (name != NULL && strcmp (name, "SUIL_MODULE_DIR") == 0 && (value == NULL || value[0] == '\0'))
    {
        char* corrected = realGetenv ("KNAR_SUIL_MODULE_DIR");

        if (corrected != NULL && corrected[0] != '\0')
            return corrected;
    }

    return value;
}

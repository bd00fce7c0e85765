// Every folder's registrations (kept apart from registerAppClasses so code that only needs the
// shell can link without the other screen folders).
#include "Registration.h"

void registerAllClasses()
{
    registerAppClasses();
    registerLibraryClasses();
    registerPhotoClasses();
    registerVideoClasses();
    registerDuplicatesClasses();
}

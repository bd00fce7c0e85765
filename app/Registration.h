// Registration of every class the application creates by name: delegates, screens, grid cells
// and their layouts. Each folder lists its own classes in one function; registerAllClasses calls
// them all. Call it once on the main thread before UIApplicationMain.
//
// A new screen: TESS_REGISTER_SCREEN(Class) in its .cpp (platform/ui/UIStoryboard.h), then
// TESS_USE(Class) in its folder's function below, then a scene in resources/Main.storyboard.
#pragma once

void registerAppClasses();        // app/
void registerLibraryClasses();    // library/
void registerPhotoClasses();      // photo/
void registerVideoClasses();      // video/
void registerDuplicatesClasses(); // duplicates/
void registerAllClasses();

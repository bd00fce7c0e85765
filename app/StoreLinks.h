// The application's store links, read once from the settings shipped with the application
// (":/StoreLinks.json"). Each is the text of an absolute https URL; empty when the settings lack
// it. Any thread.
#pragma once

#include <QString>

namespace StoreLinks {
QString appStoreURL();      // the application's page in the store
QString appReviewURL();     // the same page with "?mt=8&action=write-review"
QString developerPageURL(); // the developer's page in the same store
} // namespace StoreLinks

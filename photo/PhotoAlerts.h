// The one-button alerts of the photo screens: a title, a message and "OK" (default style),
// which only closes the alert. Main thread only.
#pragma once

#include "platform/ui/UIViewController.h"

#include <QString>

void presentAlert(UIViewController& presenter, const QString& title, const QString& message);

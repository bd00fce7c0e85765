// ViewController: the splash screen, root of the navigation stack. Half a second after its view
// loads it shows the navigation bar again and performs "segue_start" to HomeScreen; while it is
// on screen the bar is hidden. It stays at the bottom of the stack for the life of the process.
#pragma once

#include "platform/ui/UIViewController.h"

class ViewController : public UIViewController {
    Q_OBJECT
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
};

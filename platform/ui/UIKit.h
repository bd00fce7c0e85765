// The UI platform in one include, for screens:
//
//   UIApplication.h          application, UIApplicationMain, openURL, settings page hooks
//   UIApplicationDelegate.h  UIScene.h  UIResponder.h    delegates and the scene
//   UIWindow.h               the one window, UIScreen
//   UIViewController.h       screens: life cycle, actions, outlets, segues, presentation
//   UINavigationController.h UINavigationBar.h           the stack and the bar's appearance
//   UIStoryboard.h           scenes, segues, registration macros
//   UIAlertController.h      UIActivityViewController.h  in-window alerts and the share sheet
//   UICollectionView.h       UICollectionViewCell.h      the virtualised grid
//   UITextField.h            UIToolbar.h  UIBarButtonItem.h  text fields, keyboard toolbar
//   UIImageView.h  UIView.h  UIColor.h  UIFont.h  UIKitTypes.h  Outlet.h  ClassRegistry.h
//
// Labels and buttons in layouts are plain QLabel and QPushButton (UILabel, UIButton below).
#pragma once

#include "UIActivityViewController.h"
#include "UIAlertController.h"
#include "UIApplication.h"
#include "UIBarButtonItem.h"
#include "UIColor.h"
#include "UICollectionView.h"
#include "UICollectionViewCell.h"
#include "UIFont.h"
#include "UIImageView.h"
#include "UIKitTypes.h"
#include "UINavigationBar.h"
#include "UINavigationController.h"
#include "UIStoryboard.h"
#include "UITextField.h"
#include "UIToolbar.h"
#include "UIView.h"
#include "UIViewController.h"
#include "UIWindow.h"

#include <QLabel>
#include <QPushButton>

using UILabel = QLabel;
using UIButton = QPushButton;

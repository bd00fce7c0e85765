// UIResponder: the base of the application's delegates (created by class name).
#pragma once

class UIResponder {
public:
    virtual ~UIResponder() = default;
};

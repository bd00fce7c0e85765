// Classes by name, as NSClassFromString / NSStringFromClass give them.
//
// The application registers each class it wants to create by name (delegates, screens, grid
// cells) once at start-up, before UIApplicationMain, on the main thread. Registration is
// explicit (a list in each folder, called from app/) so the static-library linker cannot drop a
// class that only the storyboard names.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace ClassNames {
// Records the name of a class; NSStringFromClass answers with it.
void add(std::type_index type, const QString& name);
// The registered name of the type, else its demangled C++ name.
QString nameOf(std::type_index type);
} // namespace ClassNames

// Name of the dynamic class of `object`.
template <class T>
QString NSStringFromClass(const T& object)
{
    return ClassNames::nameOf(typeid(object));
}
template <class T>
QString NSStringFromClass()
{
    return ClassNames::nameOf(typeid(T));
}

// A name → factory table for classes derived from Base. Creation hands ownership to the caller.
template <class Base>
class ClassRegistry {
public:
    using Factory = std::function<std::unique_ptr<Base>()>;

    template <class T>
    static void add(const QString& name)
    {
        table()[name] = [] { return std::unique_ptr<Base>(std::make_unique<T>()); };
        ClassNames::add(typeid(T), name);
    }
    static bool contains(const QString& name) { return table().count(name) > 0; }
    // A new object of the named class; null when the name is not registered.
    static std::unique_ptr<Base> create(const QString& name)
    {
        auto it = table().find(name);
        return it == table().end() ? nullptr : it->second();
    }

private:
    static std::map<QString, Factory>& table()
    {
        static std::map<QString, Factory> entries;
        return entries;
    }
};

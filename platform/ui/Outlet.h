// Outlets: named references from a screen (or a grid cell) to widgets of its layout.
//
// A class that has outlets derives from OutletOwner and declares each one as a member:
//
//     Outlet<QLabel> lblMsg{this, "lblMsg"};
//     Outlet<UICollectionView> collectionViewSelectImages{this, "collectionViewSelectImages"};
//
// When the layout is loaded, every declared outlet is bound to the widget whose object name is
// the outlet's name (bindOutlets). An outlet is weak (a QPointer): it reads null before binding,
// when the layout has no such widget, and after the widget is gone. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class OutletBase;

class OutletOwner {
public:
    OutletOwner() = default;
    OutletOwner(const OutletOwner&) = delete;
    OutletOwner& operator=(const OutletOwner&) = delete;
    virtual ~OutletOwner() = default;

    // Binds every declared outlet against the widgets under `root` (root included). Returns the
    // names that found no widget of the right type.
    QStringList bindOutlets(QWidget* root);
    // The declared outlets, in declaration order.
    const std::vector<OutletBase*>& outlets() const { return m_outlets; }

private:
    friend class OutletBase;
    std::vector<OutletBase*> m_outlets;
};

class OutletBase {
public:
    OutletBase(OutletOwner* owner, const char* name)
        : m_name(QString::fromLatin1(name))
    {
        owner->m_outlets.push_back(this);
    }
    OutletBase(const OutletBase&) = delete;
    OutletBase& operator=(const OutletBase&) = delete;
    virtual ~OutletBase() = default;

    const QString& name() const { return m_name; }
    virtual QWidget* widget() const = 0;
    virtual bool bind(QWidget* root) = 0;

private:
    QString m_name;
};

template <class T>
class Outlet final : public OutletBase {
public:
    Outlet(OutletOwner* owner, const char* name)
        : OutletBase(owner, name)
    {
    }
    T* get() const { return m_widget.data(); }
    T* operator->() const { return m_widget.data(); }
    operator T*() const { return m_widget.data(); }
    explicit operator bool() const { return !m_widget.isNull(); }
    QWidget* widget() const override { return m_widget.data(); }
    bool bind(QWidget* root) override
    {
        m_widget = root->objectName() == name() ? qobject_cast<T*>(root) : nullptr;
        if (!m_widget)
            m_widget = root->findChild<T*>(name());
        return !m_widget.isNull();
    }

private:
    QPointer<T> m_widget;
};

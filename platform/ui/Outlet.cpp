/*
 * Tries to bind every registered outlet and gathers the names that fail.
 */
#include "Outlet.h"

QStringList OutletOwner::bindOutlets(QWidget* root)
{
    QStringList missing;
    for (OutletBase* outlet : m_outlets)
        if (!outlet->bind(root))
            missing.append(outlet->name());
    return missing;
}

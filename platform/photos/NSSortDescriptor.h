// NSSortDescriptor: a key to sort by and a direction. A plain value; any thread.
// The photo library sorts by "creationDate"; other keys are ignored (and logged) by its fetches.
#pragma once

#include <QString>

struct NSSortDescriptor {
    QString key;
    bool ascending = true;

    static NSSortDescriptor sortDescriptorWithKeyAscending(const QString& key, bool ascending)
    {
        return { key, ascending };
    }
};

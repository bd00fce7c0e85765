// trash_move_tool PATH TRASH_DIR: moves one file to the Trash and exits (0 when moved). The
// Trash tests run it as a separate process so that they can kill it in the middle of a move.
#include "platform/photos/TrashFolder.h"

#include "platform/foundation/FilePath.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: trash_move_tool PATH TRASH_DIR\n");
        return 2;
    }
    TrashFolder::Failure failure;
    const auto moved = TrashFolder::moveToTrash(FilePath::fromBytes(argv[1]), FilePath::fromBytes(argv[2]), &failure);
    if (!moved) {
        std::fprintf(stderr, "%s\n", failure.detail.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

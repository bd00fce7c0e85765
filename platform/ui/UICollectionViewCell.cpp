#include "UICollectionViewCell.h"

UICollectionViewCell::UICollectionViewCell(QWidget* parent)
    : QWidget(parent)
{
    // Taps go to the grid, which tells its delegate which item was selected.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

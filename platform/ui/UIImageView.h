// UIImageView: shows one UIImage, scaled by its content mode. Main thread only.
//
// Layouts may name a resource image with the `imageName` property ("on", "placeholderImage");
// the automation interface reports the image's size and resource name.
#pragma once

#include "platform/graphics/UIImage.h"

#include <QPixmap>
#include <QWidget>

class UIImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
    Q_PROPERTY(int contentMode READ contentMode WRITE setContentMode)
public:
    enum ContentMode { UIViewContentModeScaleToFill = 0, UIViewContentModeScaleAspectFit = 1, UIViewContentModeScaleAspectFill = 2 };

    explicit UIImageView(QWidget* parent = nullptr);

    UIImagePtr image() const { return m_image; }
    void setImage(UIImagePtr image);

    QString imageName() const;
    void setImageName(const QString& name);

    int contentMode() const { return m_contentMode; }
    void setContentMode(int mode);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect targetRect(QSize imageSize) const;

    UIImagePtr m_image;
    int m_contentMode = UIViewContentModeScaleAspectFit;
    QPixmap m_cache; // the image scaled for the current size; rebuilt on demand
};

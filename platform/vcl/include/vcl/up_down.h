#pragma once

// An up-down control: two arrow buttons that step a position between Min and Max (no wrap) and
// report each step the user makes. It is not tied to an edit box; its owner formats the text.

#include <QWidget>

class QToolButton;

namespace vcl {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent, int min = 0, int max = 100);

    int position() const { return position_; }
    // Set from code: kept within Min..Max, no click is reported.
    void setPosition(int position);
    int min() const { return min_; }
    int max() const { return max_; }

    enum class Button { Up, Down };
    // A user's step, as a press of one arrow: moves the position and reports the click.
    void click(Button button);

signals:
    void clicked(vcl::UpDown::Button button);

private:
    int min_;
    int max_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace vcl

#include "vcl/deferred_icon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <optional>
#include <utility>

namespace vcl {

namespace {

struct Source {
    std::function<QIcon()> make;
    std::optional<QIcon> made;

    const QIcon& icon() {
        if (!made) {
            made = make ? make() : QIcon();
            make = nullptr;
        }
        return *made;
    }
};

// Every question goes to the made icon; copies of the icon share one source.
class DeferredEngine final : public QIconEngine {
public:
    explicit DeferredEngine(std::shared_ptr<Source> source) : source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        source_->icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_->icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_->icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return source_->icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_->icon().availableSizes(mode, state);
    }
    QString iconName() override { return source_->icon().name(); }
    // Asked when a tool button is laid out, long before it is drawn: the icon is promised, so
    // the question does not make it.
    bool isNull() override { return source_->made ? source_->made->isNull() : false; }
    QString key() const override { return QStringLiteral("tavlo-deferred"); }
    QIconEngine* clone() const override { return new DeferredEngine(source_); }

private:
    std::shared_ptr<Source> source_;
};

} // namespace

QIcon deferredIcon(std::function<QIcon()> make) {
    return QIcon(new DeferredEngine(std::make_shared<Source>(Source{std::move(make), {}})));
}

} // namespace vcl

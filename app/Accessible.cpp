#include "app/Accessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "app/Gauge.h"

namespace quillet::app {

namespace {

class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit GaugeAccessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QStringLiteral("%1%").arg(gauge()->percentDone());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return gauge()->percentDone(); }
    void setCurrentValue(const QVariant&) override {}  // shows progress, takes none
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

QAccessibleInterface* makeAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("quillet::app::TGauge"))
        return new GaugeAccessible(static_cast<TGauge*>(object));
    // A plain widget as a window reads as a "filler"; a window is a frame.
    if (className == QLatin1String("quillet::app::TForm1"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    (void)installed;
}

void announceGaugeValue(TGauge& gauge) {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(&gauge, gauge.percentDone());
    QAccessible::updateAccessibility(&event);
}

}  // namespace quillet::app

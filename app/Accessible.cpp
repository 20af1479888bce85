/*
 * Makes the gauge and the main window readable by assistive technology through Qt's accessibility
 * factory. installAccessibility registers makeAccessible once, and Qt then asks it for an
 * interface per object, passing the class name. The gauge gets a progress bar interface whose
 * value and value text both come from percentDone(). announceGaugeValue sends a value change event
 * whenever the gauge reports a new percentage.
 */
#include "app/Accessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "app/Gauge.h"

namespace quillet::app {

namespace {

class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit GaugeAccessible(Gauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    // Qt finds the value interface only through this cast; without this branch, screen readers
    // would see a progress bar with no value.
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
    // Read-only: a value set by assistive technology is ignored, and the fixed 0..100 range with
    // step 1 matches the whole percentage.
    void setCurrentValue(const QVariant&) override {}  // shows progress, takes none
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    Gauge* gauge() const { return static_cast<Gauge*>(widget()); }
};

QAccessibleInterface* makeAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // The class name is compared in full, namespace included, so renaming or moving Gauge or
    // TForm1 stops the match and they fall back to Qt's defaults.
    if (className == QLatin1String("quillet::app::Gauge"))
        return new GaugeAccessible(static_cast<Gauge*>(object));
    // A plain widget as a window reads as a "filler"; a window is a frame.
    if (className == QLatin1String("quillet::app::TForm1"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // Returning nullptr leaves the object to Qt's other factories and built-in interfaces.
    return nullptr;
}

}  // namespace

void installAccessibility() {
    // The function-local static runs its initializer once, so repeated calls register the factory
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    (void)installed;
}

void announceGaugeValue(Gauge& gauge) {
    // Without active assistive technology the event is not built at all.
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(&gauge, gauge.percentDone());
    QAccessible::updateAccessibility(&event);
}

}  // namespace quillet::app

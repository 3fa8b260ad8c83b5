#include "app/qt/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QMetaObject>
#include <QtEndian>
#include <utility>

#include "app/qt/DBusMenu.h"

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// Hosts scale what they get; sizes up to 64 pixels cover every panel
// height without sending the large ones along with each property read.
constexpr int kLargestPixmap = 64;

QList<TIconPixmap> Pixmaps(const QIcon& icon) {
  QList<TIconPixmap> pixmaps;
  for (const QSize& size : icon.availableSizes()) {
    if (size.width() > kLargestPixmap) continue;
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    TIconPixmap pixmap{image.width(), image.height(), {}};
    pixmap.argb.resize(static_cast<qsizetype>(image.sizeInBytes()));
    // Format_ARGB32 holds each pixel as one native 32-bit word.
    const auto* pixels = reinterpret_cast<const quint32*>(image.constBits());
    auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
    const qsizetype count = image.sizeInBytes() / 4;
    for (qsizetype i = 0; i < count; ++i) qToBigEndian(pixels[i], out + 4 * i);
    pixmaps.append(pixmap);
  }
  return pixmaps;
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const TIconPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.argb;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TIconPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.argb;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TToolTip& tool_tip) {
  argument.beginStructure();
  argument << tool_tip.icon_name << tool_tip.icon_pixmaps << tool_tip.title << tool_tip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TToolTip& tool_tip) {
  argument.beginStructure();
  argument >> tool_tip.icon_name >> tool_tip.icon_pixmaps >> tool_tip.title >> tool_tip.text;
  argument.endStructure();
  return argument;
}

TStatusNotifierItem::TStatusNotifierItem(QDBusConnection bus, const QIcon& icon,
                                         const QString& title, QMenu* menu, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), title_(title), pixmaps_(Pixmaps(icon)) {
  qDBusRegisterMetaType<TIconPixmap>();
  qDBusRegisterMetaType<QList<TIconPixmap>>();
  qDBusRegisterMetaType<TToolTip>();
  bus_.registerObject(kItemPath, this,
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
  bus_.registerObject(kMenuPath, new TDBusMenu(menu, this),
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties);
  // The name the protocol asks for; the connection's own name serves when
  // it cannot be had.
  const QString wanted =
      QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
  service_ = bus_.registerService(wanted) ? wanted : bus_.baseService();
}

TStatusNotifierItem::~TStatusNotifierItem() {
  bus_.unregisterObject(kMenuPath);
  bus_.unregisterObject(kItemPath);
  if (service_ != bus_.baseService()) bus_.unregisterService(service_);
}

QDBusObjectPath TStatusNotifierItem::Menu() const { return QDBusObjectPath(kMenuPath); }

void TStatusNotifierItem::SetToolTipText(const QString& text) {
  if (text == tool_tip_text_) return;
  tool_tip_text_ = text;
  bus_.send(QDBusMessage::createSignal(kItemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                                       QStringLiteral("NewToolTip")));
}

void TStatusNotifierItem::Activate(int x, int y) { Emit(TTrayInput::kActivate, {x, y}); }

void TStatusNotifierItem::SecondaryActivate(int x, int y) {
  Emit(TTrayInput::kSecondaryActivate, {x, y});
}

// Sent by hosts that draw no menu of their own, in place of the right button.
void TStatusNotifierItem::ContextMenu(int x, int y) { Emit(TTrayInput::kRightButtonUp, {x, y}); }

void TStatusNotifierItem::Emit(TTrayInput input, QPoint at) {
  // A host calls once per click; any number of calls before the input is
  // acted on count as one, so a flood of them queues nothing more.
  for (auto& [pending, where] : pending_) {
    if (pending == input) {
      where = at;
      return;
    }
  }
  // After the reply is out: what the input does may block or end the program.
  if (pending_.isEmpty()) {
    QMetaObject::invokeMethod(this, &TStatusNotifierItem::EmitPending, Qt::QueuedConnection);
  }
  pending_.append({input, at});
}

void TStatusNotifierItem::EmitPending() {
  for (const auto& [input, at] : std::exchange(pending_, {})) emit Activated(input, at);
}

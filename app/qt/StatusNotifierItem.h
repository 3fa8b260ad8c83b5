// The tray icon as a StatusNotifierItem: an object on the session bus that
// hosts (Plasma, the Xfce panel, waybar, swaybar, GNOME's AppIndicator
// extension) draw in their notification area and send the user's clicks to.
#ifndef KESTRUNE_APP_QT_STATUSNOTIFIERITEM_H_
#define KESTRUNE_APP_QT_STATUSNOTIFIERITEM_H_

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>
#include <utility>

#include "app/FormRules.h"

class QDBusArgument;
class QMenu;

// One size of the icon: 32-bit ARGB pixels, each in network byte order.
struct TIconPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};

struct TToolTip {
  QString icon_name;
  QList<TIconPixmap> icon_pixmaps;
  QString title;
  QString text;
};

Q_DECLARE_METATYPE(TIconPixmap)
Q_DECLARE_METATYPE(TToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const TIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, TIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const TToolTip& tool_tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, TToolTip& tool_tip);

// The exported item and its menu. Hosts call the public slots; the
// properties are what they draw.
class TStatusNotifierItem : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category CONSTANT)
  Q_PROPERTY(QString Id READ Id CONSTANT)
  Q_PROPERTY(QString Title READ Title CONSTANT)
  Q_PROPERTY(QString Status READ Status CONSTANT)
  Q_PROPERTY(int WindowId READ WindowId CONSTANT)
  Q_PROPERTY(QString IconThemePath READ NoName CONSTANT)
  Q_PROPERTY(QString IconName READ NoName CONSTANT)
  Q_PROPERTY(QList<TIconPixmap> IconPixmap READ IconPixmap CONSTANT)
  Q_PROPERTY(QString OverlayIconName READ NoName CONSTANT)
  Q_PROPERTY(QList<TIconPixmap> OverlayIconPixmap READ NoPixmap CONSTANT)
  Q_PROPERTY(QString AttentionIconName READ NoName CONSTANT)
  Q_PROPERTY(QList<TIconPixmap> AttentionIconPixmap READ NoPixmap CONSTANT)
  Q_PROPERTY(QString AttentionMovieName READ NoName CONSTANT)
  Q_PROPERTY(TToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu CONSTANT)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu CONSTANT)

 public:
  // Exports the item and `menu` on `bus` under a name of its own.
  TStatusNotifierItem(QDBusConnection bus, const QIcon& icon, const QString& title, QMenu* menu,
                      QObject* parent);
  ~TStatusNotifierItem() override;

  // The bus name a watcher is given to list the item.
  QString Service() const { return service_; }

  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const { return QStringLiteral("kestrune"); }
  QString Title() const { return title_; }
  QString Status() const { return QStringLiteral("Active"); }
  int WindowId() const { return 0; }
  QString NoName() const { return {}; }
  QList<TIconPixmap> IconPixmap() const { return pixmaps_; }
  QList<TIconPixmap> NoPixmap() const { return {}; }
  TToolTip ToolTip() const { return {{}, {}, title_, tool_tip_text_}; }
  // The text under the title in the tip; hosts hear that it changed.
  void SetToolTipText(const QString& text);
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const;

 public slots:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);

 signals:
  void Activated(TTrayInput input, QPoint at);

 private:
  void Emit(TTrayInput input, QPoint at);
  void EmitPending();

  QDBusConnection bus_;
  const QString title_;
  QString tool_tip_text_;
  const QList<TIconPixmap> pixmaps_;
  QString service_;
  // Inputs received since the last turn of the event loop, each once, with
  // the position it last came with.
  QList<std::pair<TTrayInput, QPoint>> pending_;
};

#endif  // KESTRUNE_APP_QT_STATUSNOTIFIERITEM_H_

// A QMenu exported on the session bus as com.canonical.dbusmenu, so that
// tray hosts which draw menus themselves show its items and send the
// clicks on them back.
#ifndef KESTRUNE_APP_QT_DBUSMENU_H_
#define KESTRUNE_APP_QT_DBUSMENU_H_

#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QDBusArgument;
class QMenu;

// One item with its children, the answer to GetLayout.
struct TMenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<TMenuLayout> children;
};

struct TMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};

struct TMenuEvent {
  int id = 0;
  QString event_id;
  QDBusVariant data;
  uint timestamp = 0;
};

Q_DECLARE_METATYPE(TMenuLayout)
Q_DECLARE_METATYPE(TMenuItemProperties)
Q_DECLARE_METATYPE(TMenuEvent)

QDBusArgument& operator<<(QDBusArgument& argument, const TMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const TMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuEvent& event);

// Item 0 is the menu itself; the actions follow from 1 in menu order. A
// "clicked" event triggers the action, as a click in the menu would.
// Any program on the session bus may call, so no request makes the menu
// build more than its own few items or queue more than one trigger per
// action.
class TDBusMenu : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version CONSTANT)
  Q_PROPERTY(QString TextDirection READ TextDirection CONSTANT)
  Q_PROPERTY(QString Status READ Status CONSTANT)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath CONSTANT)

 public:
  TDBusMenu(QMenu* menu, QObject* parent);

  uint Version() const { return 3; }
  QString TextDirection() const { return QStringLiteral("ltr"); }
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parent_id, int recursion_depth, const QStringList& property_names,
                 TMenuLayout& layout);
  QList<TMenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                const QStringList& property_names);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& event_id, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const QList<TMenuEvent>& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& id_errors);

 signals:
  void LayoutUpdated(uint revision, int parent);

 private:
  QAction* ItemAction(int id) const;
  bool IsItem(int id) const;
  QVariantMap Properties(int id, const QStringList& names) const;
  TMenuLayout Layout(int id, int depth, const QStringList& names) const;
  bool HandleEvent(int id, const QString& event_id);
  void TriggerClicked();
  bool RefuseLongNameList(const QStringList& names);

  QMenu* const menu_;
  uint revision_ = 1;
  // Actions clicked since the last turn of the event loop, each once.
  QList<QPointer<QAction>> clicked_;
};

#endif  // KESTRUNE_APP_QT_DBUSMENU_H_

#pragma once
// The current item as the previews of other windows follow it: the central model sets `item` on
// every change of its current item, and views redraw on `itemChanged` (sent on every assignment,
// also of the same item). Main thread only.

#include "Pluff/Items/Item.h"

#include <QObject>

#include <memory>

namespace pluff {

class ItemController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::shared_ptr<Item>& item() const { return item_; }
    void setItem(std::shared_ptr<Item> item) {
        item_ = std::move(item);
        emit itemChanged();
    }

signals:
    void itemChanged();

private:
    std::shared_ptr<Item> item_;
};

} // namespace pluff

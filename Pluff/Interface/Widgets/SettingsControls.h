#pragma once
// The building blocks of the settings panes: a pane frame, a titled row whose titles form one
// right-aligned column, and a checkbox bound to a stored setting with an optional caption.
// Sizes are device-independent pixels. Main thread.

#include "Pluff/Runtime/StoredValues.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace pluff {

class UserDefaults;

// The frame of a pane: rows stacked with 20 between them and a 28 margin. A pane that fits its
// content is exactly as tall as its rows; otherwise its rows scroll.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(bool fitsContent, QWidget* parent = nullptr);
    bool fitsContent() const { return m_fitsContent; }
    // Rows and other content go here, in order.
    QVBoxLayout* rows() const { return m_rows; }
    // A fitting pane is as tall as its rows at this width (wrapped captions grow with less).
    void setFitWidth(int width);
    QSize sizeHint() const override;

private:
    bool m_fitsContent;
    int m_fitWidth = 0;
    QVBoxLayout* m_rows = nullptr;
};

// A title 134 wide, aligned trailing, then the content 12 to its right. The title lines up with the
// content's top (or its first line, which for a single control is the same).
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleWidth = 134;
    SettingsRow(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QWidget* title() const { return m_title; }

private:
    QWidget* m_title;
};

// A checkbox bound to a stored truth value: it shows the key's fallback while it is absent and writes
// only what the user chooses. A caption sits 4 below, indented 20, in the 11-point secondary text.
// `onChange`, when given, replaces the plain write (it must store the value itself).
class SettingsCheckbox : public QWidget {
    Q_OBJECT
public:
    SettingsCheckbox(UserDefaults& defaults, const SettingKey<bool>& key, const QString& title,
                     const QString& caption = {}, QWidget* parent = nullptr);
    void setChangeHandler(std::function<void(bool)> onChange) { m_onChange = std::move(onChange); }
    QCheckBox* checkbox() const { return m_checkbox; }
    QWidget* caption() const { return m_caption; }

private:
    void refresh();

    UserDefaults& m_defaults;
    SettingKey<bool> m_key;
    QCheckBox* m_checkbox;
    QWidget* m_caption = nullptr;
    std::function<void(bool)> m_onChange;
};

// A line of explanation under a control: smaller, secondary, indented 20.
QLabel* settingsCaption(const QString& text);

// Pins a pop-up button to one width whatever its selected title.
void setSettingsPopUpWidth(QComboBox* popUp, int width);

} // namespace pluff

#pragma once
// The controls the filter editors are built from: a slider with its value text, a number field,
// a four-number vector, a colour well, a texture picker and the pickers of blur and compositing
// names. Each shows one value and reports the user's edits; it never owns the value. Main thread.
//
// - Value text: the value times 100, truncated toward zero, then "%"; "—" for a value that is not
//   finite or whose hundredfold does not fit a 64-bit integer (values from pack files are not
//   trusted).
// - Number field: shows the value in the current locale with as many digits as it takes to read
//   back the same number; only text the user edited is parsed and reported when the field is left
//   or Return is pressed, so tabbing through a field never changes its value. Text that is not a
//   number leaves the value as it was.
// - Colour well: filter colours are linear light; the well shows and picks sRGB, opacity included.
// - Pickers keep a stored name they do not offer; they then show no choice.

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/Texture.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace pluff {

class DoubleSlider;

// The value text of the slider rows.
QString filterValueText(double value);

class FloatField : public QLineEdit {
    Q_OBJECT
public:
    explicit FloatField(QWidget* parent = nullptr);
    double value() const { return m_value; }
    // Shows the value unless the user is editing the text.
    void setValue(double value);
    // The shortest text in the current locale that reads back as the value ("—" when not finite).
    static QString textOf(double value);

signals:
    void valueEdited(double value);

private:
    void commit();
    double m_value = 0;
};

class FilterEditorVector : public QWidget {
    Q_OBJECT
public:
    explicit FilterEditorVector(QWidget* parent = nullptr);
    void setValue(const FilterVector& value);
    FilterVector value() const { return m_value; }
    FloatField* field(int index) const { return m_fields[std::size_t(index)]; }

signals:
    void valueEdited(const pluff::FilterVector& value);

private:
    FilterVector m_value;
    std::array<FloatField*, 4> m_fields{};
};

class FilterEditorColor : public QWidget {
    Q_OBJECT
public:
    explicit FilterEditorColor(QWidget* parent = nullptr);
    void setValue(const Color& linear);
    Color value() const { return m_value; }
    // The colour dialog while it is open (with the opacity control).
    QColorDialog* dialog() const { return m_dialog; }
    QToolButton* well() const { return m_well; }
    // The well's colour of a filter colour and back (sRGB ↔ linear light, alpha kept).
    static QColor displayColor(const Color& linear);
    static Color filterColor(const QColor& shown);

signals:
    void valueEdited(const pluff::Color& value);

private:
    void openDialog();
    Color m_value;
    QToolButton* m_well;
    QPointer<QColorDialog> m_dialog;
};

// A picker of names from a fixed list (the blur or the compositing names).
class FilterNamePicker : public QWidget {
    Q_OBJECT
public:
    FilterNamePicker(const std::vector<std::string>& names, QWidget* parent = nullptr);
    void setValue(const std::string& name);
    QComboBox* comboBox() const { return m_box; }

signals:
    void valueEdited(const std::string& name);

private:
    QComboBox* m_box;
};

// Where the texture picker finds the textures of the pack being edited.
class FilterTextureSource {
public:
    virtual ~FilterTextureSource() = default;
    // The edited pack's texture library; none while no pack is open.
    virtual std::shared_ptr<Textures> textures() const = 0;
};

// The textures a name selects: none for `none`, those carrying the tag for `tag`, the one of that
// display name for `name`.
std::vector<std::shared_ptr<Texture>> matchingTextures(const Textures* textures, const std::string& name,
                                                       TextureSearchType type);

class FilterEditorTexture : public QWidget {
    Q_OBJECT
public:
    FilterEditorTexture(const FilterTextureSource* source, QWidget* parent = nullptr);
    void setValue(const std::string& name, TextureSearchType type);
    QComboBox* searchTypePicker() const { return m_type; }
    QComboBox* namePicker() const { return m_name; }
    // The thumbnail strip; hidden when nothing matches.
    QWidget* strip() const { return m_strip; }
    int thumbnailCount() const;

signals:
    void nameEdited(const std::string& name);
    void searchTypeEdited(pluff::TextureSearchType type);

private:
    const FilterTextureSource* m_source;
    QComboBox* m_type;
    QComboBox* m_name;
    QWidget* m_strip;
    QHBoxLayout* m_thumbnails;
};

} // namespace pluff

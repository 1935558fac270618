#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QLabel>
#include <QWidget>

#include <map>
#include <memory>

#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pluff {

class PacksSectionView : public QWidget {
    Q_OBJECT
public:
    explicit PacksSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    struct Card {
        QLabel* count = nullptr;
        QLineEdit* path = nullptr;
        QLabel* pathError = nullptr;
        QLineEdit* price = nullptr;
        QCheckBox* free = nullptr;
        QLabel* priceError = nullptr;
        QLineEdit* tagline = nullptr;
        QLabel* words = nullptr;
        QLabel* edited = nullptr;
        QWidget* busy = nullptr;
        QPushButton* regenerate = nullptr;
        QPlainTextEdit* description = nullptr;
        QLabel* error = nullptr;
    };
    QWidget* makeCard(const std::shared_ptr<PluffPack>& pack);
    ShowcaseModel& model_;
    QWidget* header_ = nullptr;
    QPushButton* generateAll_ = nullptr;
    QCheckBox* replace_ = nullptr;
    QLabel* hint_ = nullptr;
    QVBoxLayout* notices_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    std::string structure_;
    std::map<std::string, Card> cardWidgets_;
};

} // namespace pluff

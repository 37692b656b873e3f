#pragma once
// Every text the tool's windows show or hint, gathered for the checks that a window speaks the
// language chosen and no other.

#include "app/uGridRow.h"
#include "app/uParamGrid.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QWidget>

// Every text the user can see or point at in the widgets of every window, open or about to
// open (the drop-down bars are windows that show on demand): captions, labels, placeholders,
// hints, titles, headers, the rows of lists and tables, the parameter grid's captions and hints,
// and the texts of the widgets' actions. One text a line.
inline QStringList ShownTexts()
{
    QStringList texts;
    const auto addTree = [&texts](const QTreeWidget *ATree) {
        for (int c = 0; c < ATree->columnCount(); ++c)
            texts << ATree->headerItem()->text(c);
        QList<QTreeWidgetItem *> items;
        for (int i = 0; i < ATree->topLevelItemCount(); ++i)
            items << ATree->topLevelItem(i);
        while (!items.isEmpty()) {
            QTreeWidgetItem *item = items.takeFirst();
            for (int c = 0; c < ATree->columnCount(); ++c)
                texts << item->text(c) << item->toolTip(c);
            for (int i = 0; i < item->childCount(); ++i)
                items << item->child(i);
        }
    };
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets.prepend(window);
        for (const QWidget *widget : std::as_const(widgets)) {
            texts << widget->windowTitle() << widget->toolTip();
            if (auto *label = qobject_cast<const QLabel *>(widget))
                texts << label->text();
            if (auto *button = qobject_cast<const QAbstractButton *>(widget))
                texts << button->text();
            if (auto *edit = qobject_cast<const QLineEdit *>(widget))
                texts << edit->placeholderText();
            if (auto *group = qobject_cast<const QGroupBox *>(widget))
                texts << group->title();
            if (auto *tree = qobject_cast<const QTreeWidget *>(widget))
                addTree(tree);
            if (auto *table = qobject_cast<const QTableWidget *>(widget))
                for (int c = 0; c < table->columnCount(); ++c)
                    if (const QTableWidgetItem *item = table->horizontalHeaderItem(c))
                        texts << item->text();
            if (auto *grid = qobject_cast<const TParamGrid *>(widget))
                for (const TGridRow *row : grid->Rows())
                    for (int i = 0; i < row->EditorCount(); ++i)
                        texts << row->Editor(i)->sCaption() << row->Editor(i)->sHint();
            const QList<QAction *> actions = widget->actions();
            for (const QAction *action : actions)
                texts << action->text() << action->toolTip();
        }
    }
    // A hint of several lines may hold a text of ours on a line of its own; a hint in markup
    // shows its text.
    QStringList lines;
    for (const QString &text : std::as_const(texts))
        lines << (Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text)
                     .split(QLatin1Char('\n'));
    lines.removeAll(QString());
    lines.removeDuplicates();
    return lines;
}

// The texts among ATexts that are not in the language asked for: in English any Chinese
// character; in Chinese any English word (two letters or more, one of them small: upper-case
// words are command words, values and abbreviations such as IP and MAC; a single letter is a unit
// or a name such as "Socket A"). AData are texts that came from
// outside (module data, paths), taken out of each text first; AKnownWords are the English words
// a Chinese text may hold (names of keys, the product's name).
inline QStringList OtherLanguageTexts(const QStringList &ATexts, bool AbChinese, const QStringList &AData,
                                      const QSet<QString> &AKnownWords)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    QStringList other;
    for (const QString &text : ATexts) {
        QString rest = text;
        for (const QString &data : AData)
            rest.remove(data);
        bool foreign = false;
        if (!AbChinese) {
            foreign = rest.contains(chinese);
        } else {
            for (auto it = word.globalMatch(rest); it.hasNext() && !foreign;) {
                const QString w = it.next().captured();
                foreign = w.size() > 1 && w != w.toUpper() && !AKnownWords.contains(w);
            }
        }
        if (foreign)
            other << text;
    }
    return other;
}

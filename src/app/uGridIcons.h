#pragma once
// The parameter grid's images, drawn at start: 0 device row, 1 selection summary row, 4 unticked
// and 5 ticked export mark, 6 the editor clicked last (2 and 3 are empty).

#include <QIcon>
#include <QList>

constexpr int GridImageSize = 24;

QList<QIcon> MakeGridImages();

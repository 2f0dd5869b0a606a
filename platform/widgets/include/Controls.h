// Controls: components with a place, a size and a caption, shown by a widget.
#pragma once

#include "Classes.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class TControl : public TComponent
{
    PUBLISHED_CLASS
public:
    using TComponent::TComponent;
    ~TControl() override;

    QWidget *Widget() const { return FWidget; }
    // Where child controls live: the widget itself, or a form's scrolled client area.
    virtual QWidget *ClientWidget() const { return FWidget; }

    TControl *Parent() const { return FParent; }
    void SetParent(TControl *parent);

    QRect BoundsRect() const { return {FLeft, FTop, FWidth, FHeight}; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, FTop, FWidth, FHeight); }
    void SetTop(int top) { SetBounds(FLeft, top, FWidth, FHeight); }
    void SetWidth(int width) { SetBounds(FLeft, FTop, width, FHeight); }
    void SetHeight(int height) { SetBounds(FLeft, FTop, FWidth, height); }
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    int TabOrder() const { return FTabOrder; }

    // Rescales by m/d through the edges, so that neighbouring controls stay flush.
    void ScaleBy(int m, int d);

    // Shown once read: with its place and size set, the toolkit need not measure it first.
    void Loaded() override;

protected:
    void SetWidget(QWidget *widget);
    virtual void BoundsChanged();
    virtual void CaptionChanged() {}
    // A child's place or size changed.
    virtual void ChildBoundsChanged() {}

private:
    QPointer<QWidget> FWidget;
    TControl *FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    QString FCaption;
    int FTabOrder = -1;
};

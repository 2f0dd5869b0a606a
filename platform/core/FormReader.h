// Reads stored form descriptions: the components they hold, their properties and event bindings.
//
// A description is text:
//     object Form1: TForm1
//       Caption = 'Form1'
//       Font.Style = []
//       object Button1: TButton
//         OnClick = Button1Click
//       end
//     end
// Values are integers, 'quoted strings' ('' for a quote), identifiers and [sets, of, identifiers].
#pragma once

#include "Classes.h"

#include <QByteArray>

// Reads the description embedded for the root's class (resource ":/forms/" + upper-case class name).
void ReadComponentResource(TComponent *root);

// Reads a description into root: names it, sets its properties, creates the components it lists
// (owned by root), fills root's published fields of the same names, and calls Loaded() on each.
// A fault raises EReadError, or a subclass, with its place in the text.
void ReadComponent(TComponent *root, const QByteArray &description);

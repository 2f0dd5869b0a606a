object Form1: TForm1
  Font.Wibble = 1
  object B: TFrobber
  end
end

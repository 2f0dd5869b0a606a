object Form1: TForm1
  Caption = 'It''s'
  Font.Style = [fsBold, fsItalic]
  Color = 16711680
  object Button1: TButton
    Left = -5
    OnClick = button1click
    object Button2: TButton
      Caption = ''
    end
  end
end
